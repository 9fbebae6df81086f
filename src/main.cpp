#include <clocale>

#include "platform/terminal.h"
#include "transfer/run.h"

int main(int argc, char* argv[]) {
  std::setlocale(LC_ALL, "");
  platform::attach_terminal();
  const int code = transfer::run(argc, argv);
  platform::detach_terminal();
  return code;
}
