#!/usr/bin/env bash
# End-to-end smoke set for velkran.exe under wine: a nested tree with a
# duplicate, built by the host's git; velkran.exe runs git through the
# stand-in and relay that scripts/windows.sh started (WINE, WINEPREFIX,
# WINEPATH and VELKRAN_GIT_RELAY_PORT come from there).
# Usage: smoke.sh path/to/velkran.exe
set -euo pipefail
EXE=$1
HERE=$(cd "$(dirname "$0")" && pwd)
WINE=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
S=$(dirname "$EXE")/smoke
rm -rf "$S"
mkdir -p "$S/remotes"
# Wine gives Windows programs no HOME and its own USERPROFILE: velkran's home
# folder is the wine user's profile.
PROFILE=$WINEPREFIX/drive_c/users/$(id -un)
rm -f "$PROFILE/.config/velkran/config.toml"

failures=0
check() {  # check NAME COMMAND...: one smoke expectation
  if "${@:2}"; then
    echo "  ok   $1"
  else
    echo "  FAIL $1"
    echo "       status $STATUS"
    sed 's/^/       out: /' <<<"$OUT"
    sed 's/^/       err: /' <<<"$ERR"
    failures=$((failures + 1))
  fi
}
contains() { [[ "$1" == *"$2"* ]]; }

# The Windows form of a host path (wine's Z: drive is the host's root).
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# vk DIR ARGS...: runs velkran.exe in DIR; sets STATUS, OUT and ERR (CRLF as LF).
vk() {
  local dir=$1
  shift
  set +e
  (cd "$dir" && env NO_COLOR=1 ${VK_ENV:-} "$WINE" "$EXE" "$@") >"$S/out" 2>"$S/err" </dev/null
  STATUS=$?
  set -e
  OUT=$(tr -d '\r' <"$S/out")
  ERR=$(tr -d '\r' <"$S/err")
}

# Host git with the relay's identity.
hgit() { git -c user.name="Velkran Smoke" -c user.email=smoke@example.invalid -c protocol.file.allow=always \
  -c init.defaultBranch=main "$@"; }

# --- The tree: root ─ app ─ lib, and libs/lib (the same lib.git) -----------
make_remote() {  # NAME FILE
  local scratch=$S/scratch-$1
  hgit init -q "$scratch"
  echo "$1" >"$scratch/$2"
  hgit -C "$scratch" add -A
  hgit -C "$scratch" commit -qm "initial $1"
  hgit clone -q --bare "$scratch" "$S/remotes/$1.git"
  rm -rf "$scratch"
}
make_remote lib lib.txt
make_remote app app.txt
make_remote root root.txt
hgit clone -q "$S/remotes/app.git" "$S/scratch"
hgit -C "$S/scratch" submodule add -q "$S/remotes/lib.git" lib
hgit -C "$S/scratch" commit -qm "add lib"
hgit -C "$S/scratch" push -q origin HEAD
rm -rf "$S/scratch"
hgit clone -q "$S/remotes/root.git" "$S/scratch"
hgit -C "$S/scratch" submodule add -q "$S/remotes/app.git" app
hgit -C "$S/scratch" submodule add -q "$S/remotes/lib.git" libs/lib
hgit -C "$S/scratch" commit -qm "add submodules"
hgit -C "$S/scratch" push -q origin HEAD
rm -rf "$S/scratch"
hgit clone -q "$S/remotes/root.git" "$S/work"
hgit -C "$S/work" submodule update -q --init --recursive
for repo in "$S/work" "$S/work/app" "$S/work/app/lib" "$S/work/libs/lib"; do
  hgit -C "$repo" checkout -q -B main
done
W=$S/work

echo "==> smoke: velkran.exe under wine"

vk "$W" version
check "version names the platform" contains "$OUT" "Platform: windows/x86_64"

vk "$W" status
check "status exits 0" [ "$STATUS" = 0 ]
check "status shows the nested copy" contains "$OUT" "app/lib [main]"
check "status shows the duplicate" contains "$OUT" "libs/lib [main]"

# foreach: a child that is not git's own run on the pool, blocks in tree order.
vk "$W" -j 3 foreach git rev-parse --abbrev-ref HEAD
check "foreach exits 0" [ "$STATUS" = 0 ]
check "foreach shows the blocks in tree order" contains "$OUT" $'▸ .\nmain\n▸ app\nmain\n▸ app/lib\nmain\n▸ libs/lib\nmain\n'
vk "$W" -j 3 foreach git rev-parse --verify --quiet no-such-ref
check "foreach exits 1 when the command fails" [ "$STATUS" = 1 ]
check "foreach names the failures" contains "$OUT" "✘ 4 failed: . (1), app (1), app/lib (1), libs/lib (1)"

# foreach and Ctrl-C typed in the terminal: every running command gets it,
# and velkran.exe exits 130 once they have ended. Each command marks its own
# repository (its working directory) when it is ready and when Ctrl-C came.
CHILD=$(winpath "$(dirname "$EXE")/tests/velkran_test_child.exe")
REPOS=("$W" "$W/app" "$W/app/lib" "$W/libs/lib")
for repo in "${REPOS[@]}"; do rm -f "$repo/.vk-ready" "$repo/.vk-ctrl-c"; done
all_marked() { for repo in "${REPOS[@]}"; do [ -f "$repo/$1" ] || return 1; done; }
type_ctrl_c_when_ready() {
  for _ in $(seq 1 300); do all_marked .vk-ready && break; sleep 0.1; done
  printf '\003'
  for _ in $(seq 1 300); do [ -f "$S/foreach-status" ] && break; sleep 0.1; done
}
rm -f "$S/foreach-status"
command=$(printf '%q ' "$WINE" "$EXE" -j 4 foreach "$CHILD" on-ctrl-c=.vk-ctrl-c touch=.vk-ready sleep=20000)
(cd "$W" && type_ctrl_c_when_ready | SHELL=/bin/bash timeout 90 script -qec \
  "$command; echo \$? > $(printf '%q' "$S/foreach-status")" /dev/null >"$S/foreach-terminal" 2>&1) || true
STATUS=$(cat "$S/foreach-status" 2>/dev/null || echo none)
OUT=$(tr -d '\r' <"$S/foreach-terminal")
ERR=""
check "foreach exits 130 on Ctrl-C" [ "$STATUS" = 130 ]
check "every running command got Ctrl-C" all_marked .vk-ctrl-c
for repo in "${REPOS[@]}"; do rm -f "$repo/.vk-ready" "$repo/.vk-ctrl-c"; done

# A root named in non-ASCII letters, given through --path: UTF-8 argument,
# path and working directory of git all the way.
cp -r "$W" "$S/wörk ✔"
vk "$S" --path "$(winpath "$S/wörk ✔")" status
check "status --path with a non-ASCII root" [ "$STATUS" = 0 ]
check "status found the tree there" contains "$OUT" "libs/lib [main]"
rm -rf "$S/wörk ✔"

echo "edited" >>"$W/app/lib/lib.txt"
echo "edited" >>"$W/app/app.txt"
vk "$W/app" add 'lib\lib.txt' app.txt
check "add across the submodule border (a Windows path)" [ "$STATUS" = 0 ]
check "add staged the file inside lib" [ -n "$(hgit -C "$W/app/lib" diff --cached --name-only)" ]
vk "$W" commit -m "smoke edit"
check "commit exits 0" [ "$STATUS" = 0 ]
check "commit made the lib commit" [ "$(hgit -C "$W/app/lib" log -1 --format=%s)" = "smoke edit" ]
check "commit made the app commit" [ "$(hgit -C "$W/app" log -1 --format=%s)" = "smoke edit" ]
check "app records the new lib" [ "$(hgit -C "$W/app" ls-tree HEAD lib | cut -d' ' -f3 | cut -f1)" = \
  "$(hgit -C "$W/app/lib" rev-parse HEAD)" ]

echo "more" >>"$W/root.txt"
vk "$W" push -m "smoke push" --all -y
check "push -m exits 0" [ "$STATUS" = 0 ]
check "push reached the root remote" [ "$(hgit -C "$S/remotes/root.git" log -1 --format=%s main)" = "smoke push" ]
check "push reached the lib remote" [ "$(hgit -C "$S/remotes/lib.git" log -1 --format=%s main)" = "smoke edit" ]

vk "$W" sync
check "sync exits 0" [ "$STATUS" = 0 ]
check "sync aligned the duplicate" [ "$(hgit -C "$W/libs/lib" rev-parse HEAD)" = \
  "$(hgit -C "$W/app/lib" rev-parse HEAD)" ]

# The home folder from USERPROFILE (HOME is not set under wine).
vk "$W" config set --global ci.limit 7
check "config set --global" [ "$STATUS" = 0 ]
check "config file written under USERPROFILE" grep -q 'limit = "7"' "$PROFILE/.config/velkran/config.toml"
vk "$W" config get ci.limit
check "config get reads it back" contains "$OUT" "7"

# --- ci list over HTTPS to localhost with a private CA ----------------------
T=$S/tls
mkdir -p "$T"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velkran Smoke CA" \
  -keyout "$T/ca.key" -out "$T/ca.pem" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Untrusted CA" \
  -keyout "$T/other.key" -out "$T/other.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$T/server.key" -out "$T/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$T/ext"
openssl x509 -req -in "$T/server.csr" -CA "$T/ca.pem" -CAkey "$T/ca.key" -CAcreateserial -days 2 \
  -extfile "$T/ext" -out "$T/server.pem" 2>/dev/null
python3 "$HERE/fake_gitlab.py" "$T/server.pem" "$T/server.key" "$T/port" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -f "$T/port" ] && break; sleep 0.1; done
port=$(cat "$T/port")
hgit -C "$W" remote set-url origin "https://localhost:$port/group/root.git"

# The bundle lies in a folder with a non-ASCII name: the environment arrives as
# UTF-8 too (wine turns the host's into Windows' own under a UTF-8 locale).
mkdir -p "$T/cä-✔"  # (VK_ENV is split at blanks)
cp "$T/ca.pem" "$T/cä-✔/ca.pem"
VK_ENV="LC_ALL=C.UTF-8 GITLAB_TOKEN=smoke-token NO_PROXY=* CURL_CA_BUNDLE=$(winpath "$T/cä-✔/ca.pem")" vk "$W" ci list
check "ci list over HTTPS with the test CA (named in the environment with non-ASCII letters)" [ "$STATUS" = 0 ]
check "ci list shows the pipeline" contains "$OUT" "success #12 main 01234567"
VK_ENV="GITLAB_TOKEN=smoke-token NO_PROXY=* CURL_CA_BUNDLE=$(winpath "$T/cä-✔/ca.pem")" vk "$W" ci wait --timeout 30
check "ci wait ends at once on a pipeline that has ended" [ "$STATUS" = 0 ]
check "ci wait says how the pipeline ended" contains "$ERR" "root #12 success"
check "ci wait lists the pipeline" contains "$OUT" "success #12 main 01234567"
# Under wine, Schannel without a bundle accepts any CA: refusal is tested with one.
VK_ENV="GITLAB_TOKEN=smoke-token NO_PROXY=* CURL_CA_BUNDLE=$(winpath "$T/other.pem")" vk "$W" ci list
check "ci list refuses a server the bundle does not vouch for" [ "$STATUS" = 1 ]
check "the refusal names the request" contains "$ERR" "GitLab API GET failed"

if [ "$failures" -ne 0 ]; then
  echo "==> smoke: $failures failed"
  exit 1
fi
echo "==> smoke: all passed"
