#ifndef PASSWORDPROMPT_H
#define PASSWORDPROMPT_H

#include <QString>

// Asks for a password on the terminal that standard input is: the prompt on standard error, the
// typed characters not shown. The terminal's settings come back even when the program is
// interrupted at the prompt.
class PasswordPrompt
{
public:
    // Whether standard input is a terminal (else it is a pipe or a file, read as one line).
    static bool isTerminal();
    // Prints `prompt`, reads one line without echo; false with *error when it cannot, or when the
    // line is longer than maxBytes.
    static bool read(const QString &prompt, int maxBytes, QString *line, QString *error);
};

#endif // PASSWORDPROMPT_H
