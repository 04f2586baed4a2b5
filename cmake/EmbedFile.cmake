# Writes a C++ source holding a file's bytes as an array, so that a program
# carries the file within itself:
#   cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=IDENTIFIER -P EmbedFile.cmake
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}"
    "#include <cstddef>\n"
    "extern const unsigned char ${NAME}[] = { ${bytes} };\n"
    "extern const std::size_t ${NAME}Size = sizeof (${NAME});\n")
