#ifndef LINES_HPP
#define LINES_HPP

#include <string>

// Checks that line is one whole progress line, "[P <fraction> "<text>"]\n"
// with the fraction as %f writes a finite value, and takes it apart.
bool parse_progress_line(const std::string &line, double *fraction,
    std::string *text);

#endif
