#pragma once
// The one styling helper of the program: every coloured or emphasised piece
// of console text goes through here, so that with colour off exactly the same
// text comes out without escape sequences.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/color.h>

namespace velkran::console {

using Style = fmt::text_style;

// Colour and emphasis pieces, combined with `|` (for example `green | bold`).
inline constexpr Style bold = fmt::emphasis::bold;
inline constexpr Style dim = fmt::emphasis::faint;
inline constexpr Style underline = fmt::emphasis::underline;
inline const Style red = fmt::fg(fmt::terminal_color::red);
inline const Style green = fmt::fg(fmt::terminal_color::green);
inline const Style yellow = fmt::fg(fmt::terminal_color::yellow);
inline const Style cyan = fmt::fg(fmt::terminal_color::cyan);
inline const Style blue = fmt::fg(fmt::terminal_color::blue);
inline const Style magenta = fmt::fg(fmt::terminal_color::magenta);

// What the user asked for with --color: decide from the environment, or
// colour on or off whatever it says.
enum class ColorChoice { Auto, Always, Never };

// The environment that decides colour under ColorChoice::Auto (absent
// variables as nullopt).
struct ColorEnvironment {
  std::optional<std::string_view> clicolor_force;
  std::optional<std::string_view> no_color;
  std::optional<std::string_view> clicolor;
  std::optional<std::string_view> term;
  bool stdout_is_terminal = false;
};

// Decides whether colour is on: an explicit choice wins; otherwise
// CLICOLOR_FORCE (not "0") forces it on, a non-empty NO_COLOR, TERM=dumb or
// CLICOLOR=0 turn it off, and else it is on when standard output is a terminal.
bool decide_color(ColorChoice choice, const ColorEnvironment& environment);

// Reads the environment and the terminal once, and switches on escape
// processing on consoles that need it; call at start-up.
void init();

// Applies the --color choice over what init() found in the environment.
void apply_color_choice(ColorChoice choice);

// Whether escape sequences are emitted.
bool color_enabled();

// Forces colour on or off (tests, and callers that know better).
void set_color_enabled(bool enabled);

// -v: whether each git command is echoed, git's own output shown as it runs
// and each step explained. Set once, before any work starts.
void set_verbose(bool verbose);

// Whether the run is verbose (set_verbose).
bool verbose();

// Returns `text` wrapped in the escape sequences of `style` when colour is on,
// else `text` unchanged; either way a text holding control characters is
// shown quoted (text::visible), so a name from a repository never reaches
// the terminal raw.
std::string paint(std::string_view text, Style style);

// Where the text of out() and print() goes. A command that writes a JSON
// document sends its text elsewhere, so that standard output holds the
// document alone.
enum class TextSink { Stdout, Stderr, Discard };

// Sets where out() and print() write from now on (standard output at start).
void set_text_sink(TextSink sink);

// Writes `text` to standard output / standard error as it stands; out()
// follows the text sink.
void out(std::string_view text);
void err(std::string_view text);

// Writes a machine-readable document to standard output, whatever the text sink.
void document(std::string_view text);

// Formats and writes a line piece to standard output.
template <typename... Args>
void print(fmt::format_string<Args...> format, Args&&... args) {
  out(fmt::format(format, std::forward<Args>(args)...));
}

// Formats and writes a piece to standard error.
template <typename... Args>
void eprint(fmt::format_string<Args...> format, Args&&... args) {
  err(fmt::format(format, std::forward<Args>(args)...));
}

// Shows "[done/total] label" as one line on standard error that the next
// call overwrites, when standard error is a terminal; nothing otherwise.
// Any other output first removes the line.
void progress(std::size_t done, std::size_t total, std::string_view label);

// Whether progress() shows anything (standard error is a terminal).
bool progress_enabled();

// Removes the progress line, if one is shown (at the end of a walk).
void clear_progress();

// Flushes both standard streams, before a child process writes to them.
void flush();

// What one piece of work would have written to the two standard streams, in
// the order it wrote it; replayed later so that work done on another thread
// reads exactly as if it had run in sequence.
struct Transcript {
  enum class Stream { Out, Err };
  std::vector<std::pair<Stream, std::string>> chunks;

  // Appends `text` to the transcript, joining it to a last chunk of the same stream.
  void add(Stream stream, std::string_view text);
  // Writes every chunk to its stream, in order.
  void replay() const;
};

// While alive, everything this thread writes through out/err (and git's
// output, see `capturing`) goes to `transcript` instead of the streams.
class CaptureScope {
 public:
  explicit CaptureScope(Transcript& transcript);
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  Transcript* previous_;
};

// The transcript this thread writes to, or null when it writes to the streams.
Transcript* capturing();

// Platform: whether standard output is a terminal.
bool stdout_is_terminal();
// Platform: whether standard error is a terminal.
bool stderr_is_terminal();
// Platform: prepares the console for UTF-8 text and escape sequences where it
// needs it (a no-op on POSIX terminals).
void enable_escape_processing();
// Platform: puts back the console output code page enable_escape_processing
// changed (also done at exit; a no-op on POSIX).
void restore_console();

}  // namespace velkran::console
