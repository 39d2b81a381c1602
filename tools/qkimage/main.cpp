/*
 * Passes the arguments, program name dropped, to qktool::run, whose result becomes the exit
 * status.
 */
#include "cli.h"

int main(int argc, char** argv) { return qktool::run(std::vector<std::string>(argv + 1, argv + argc)); }
