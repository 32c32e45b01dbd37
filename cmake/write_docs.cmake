# Writes the manual page and the completion scripts that the program prints
# from its grammar into OUT_DIR. Run with -DVELKRAN=<program> -DOUT_DIR=<dir>.
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(pair "__man-page;velkran.1" "completion;bash;velkran.bash" "completion;zsh;_velkran"
        "completion;fish;velkran.fish" "completion;powershell;velkran.ps1")
  list(POP_BACK pair file)
  execute_process(COMMAND ${VELKRAN} ${pair} OUTPUT_FILE ${OUT_DIR}/${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "velkran ${pair} failed: ${status}")
  endif()
endforeach()
