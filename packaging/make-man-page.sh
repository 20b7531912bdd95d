#!/bin/sh
# Writes the manual page of the zarn command, in roff, from the command's own
# help: `zarn --help` for the list of commands, then `zarn COMMAND --help` for
# each, so that its commands and options are what the built command says and
# never drift from it; only the exit statuses and the examples at the end are
# written here. Run at build time; POSIX sh and awk only.
#
#   sh make-man-page.sh ZARN zarn.1
set -eu
zarn=$1
out=$2
# Written whole or not at all: a failed run leaves no page that looks finished.
trap 'rm -f "$out.part"' EXIT
exec >"$out.part"

version=$("$zarn" --version)
top=$("$zarn" --help)
commands=$(printf '%s\n' "$top" | awk '/^Subcommands:$/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }')
[ -n "$commands" ] || { echo "make-man-page.sh: '$zarn --help' lists no commands" >&2; exit 1; }

# The help's layout (CLI11's): a line of text, "Usage: ...", headings such as
# "Options:", and entries: two spaces, the name (words one space apart), then
# the description after two spaces or more, or from column 31 of the next line
# for a long name; text after the entries (a command's footer) is a
# paragraph. In roff a backslash is \e, a minus sign \-, and a line must not
# begin with a period or an apostrophe.
roff_of_help() {
  awk -v q="'" '
    function text(s) {
      gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s)
      if (substr(s, 1, 1) == "." || substr(s, 1, 1) == q) s = "\\&" s
      return s
    }
    function option(s,    names, rest, n, i, out) {
      rest = s; sub(/^[^ ]+ ?/, "", rest)
      n = split(substr(s, 1, length(s) - length(rest)), names, ",")
      for (i = 1; i <= n; ++i) {
        sub(/ $/, "", names[i])
        out = out (i > 1 ? ", " : "") "\\fB" text(names[i]) "\\fR"
      }
      return rest == "" ? out : out " \\fI" text(rest) "\\fR"
    }
    function flush() {
      if (entry != "") { print ".TP"; print entry; if (about != "") print text(about) }
      entry = ""; about = ""
    }
    NR == 1 && !/^Usage:/ { print ".PP"; print text($0); next }
    /^Usage: / { flush(); print ".PP"; print "\\fBUsage:\\fR " text(substr($0, 8)); next }
    # A heading is written with its first entry: "Options:" with only -h,--help goes.
    /^[A-Z][A-Za-z ]*:$/ { flush(); heading = $0; in_entries = 1; next }
    in_entries && /^                              [^ ]/ { line = $0; sub(/^ +/, "", line); about = about (about == "" ? "" : " ") line; next }
    in_entries && /^  [^ ]/ {
      flush()
      name = substr($0, 3); about = ""
      if (match(name, /  +/)) { about = substr(name, RSTART + RLENGTH); name = substr(name, 1, RSTART - 1) }
      if (name == "-h,--help") { about = ""; next }
      if (heading != "") { print ".PP"; print "\\fI" text(heading) "\\fR"; heading = "" }
      entry = option(name)
      next
    }
    /^$/ { flush(); heading = ""; next }
    { flush(); heading = ""; in_entries = 0; print ".PP"; print text($0) }
    END { flush() }
  '
}

cat <<EOF
.TH ZARN 1 "" "$version" "User Commands"
.SH NAME
zarn \- turn music into a music video, or watch it live
.SH SYNOPSIS
.B zarn
.I COMMAND
[\fIOPTIONS\fR]
.br
.B zarn \-\-version
.SH DESCRIPTION
EOF
printf '%s\n' "$top" | roff_of_help
echo '.SH COMMANDS'
for command in $commands; do
  echo ".SS \"zarn $command\""
  "$zarn" "$command" --help | roff_of_help
done
cat <<'EOF'
.SH EXIT STATUS
0 on success, 1 when the work could not be done, 2 for a wrong command line,
130 when interrupted. Errors are one line on standard error.
.SH EXAMPLES
.nf
zarn render song.flac
zarn render song.mp3 \-o song.webm \-\-size 1920x1080 \-\-fps 60
zarn play song.mp3 \-\-screenshot\-at 30 still.png \-\-exit\-after 30
zarn live
zarn params
.fi
EOF
mv "$out.part" "$out"
