// nimbath-radar: draws a radar image file of nimbath on the terminal or writes it as a PNG.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "viewer/viewer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  nimbath::viewer::Environment env;
  env.stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  env.no_color = std::getenv("NO_COLOR");
  env.in = &std::cin;
  return nimbath::viewer::RunViewer(args, env, std::cout, std::cerr);
}
