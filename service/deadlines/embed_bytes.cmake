# cmake -DINPUT=<file> -DOUTPUT=<file.inc> -P embed_bytes.cmake
# Writes the input's bytes as a comma-separated list of hex literals, for an array
# initialiser; hex keeps any byte (quotes, backslashes, UTF-8) exact.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n${bytes}\n")
# Rewriting only on change keeps dependants from rebuilding needlessly.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
