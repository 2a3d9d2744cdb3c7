#pragma once
// Reading lines from standard input in a way that Ctrl+C can interrupt.

#include <stdexcept>
#include <string>

namespace tarvimedic {

// Standard input ended before a line could be read.
class EndOfInputError : public std::runtime_error {
public:
    EndOfInputError()
        : std::runtime_error("EOF when reading a line") {}
};

// Reads one line from standard input and returns it without its line end ("\n" or "\r\n").
// A last line without a line end is returned as it is. Throws EndOfInputError when input has
// ended and nothing was read, and Interrupted when SIGINT arrives while waiting.
std::string readConsoleLine();

// For the systems' halves of readConsoleLine:
// `line` without its line end ("\n", "\r\n" or a lone "\r").
std::string withoutLineEnd(std::string line);
// Reads one line from the descriptor `fd` byte by byte, so that no buffer swallows input meant
// for a later reader; as readConsoleLine otherwise.
std::string readLineByBytes(int fd);

// Whether standard error is a terminal (progress lines are shown only then).
bool standardErrorIsTerminal();

// Makes the console show and take UTF-8, the program's own text encoding: on Windows it sets
// the console's code pages to UTF-8; elsewhere terminals take the bytes as they are.
void prepareConsole();

} // namespace tarvimedic
