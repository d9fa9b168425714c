# Writes the text of INPUT into OUTPUT as the C++ string that SYMBOL() returns, byte for byte
# (cmake -DINPUT=… -DOUTPUT=… -DSYMBOL=… -P embed_text.cmake).
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," characters "${bytes}")
string(LENGTH "${bytes}" digits)
math(EXPR length "${digits} / 2")
file(WRITE "${OUTPUT}.new"
  "// Made by platform/midi/embed_text.cmake from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace { constexpr char text[] = {${characters}'\\0'}; }\n"
  "std::string_view ${SYMBOL}() { return {text, ${length}}; }\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
