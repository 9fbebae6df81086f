// Shows the message boxes: an alert, a notice and a confirmation over a screen
// of text, then prints the confirmation's answer ("yes" or "no") on standard
// output once the screen is given back.
//
// In a terminal the boxes are drawn and wait for a key; otherwise nothing is
// drawn and each box takes one byte of standard input as its key (at the end
// of the input the confirmation's answer is no).
#include <clocale>
#include <cstdio>

#include "screen/console.h"
#include "screen/message_box.h"
#include "screen/terminal.h"
#include "screen/window_stack.h"

int main() {
  std::setlocale(LC_ALL, "");
  platform::attach_terminal();

  // The background stays open between the boxes, so the terminal stays in
  // full-screen mode until the end instead of flickering back after each box.
  windows::open_window(1, 1, 80, 25, 7, 1, 0, 0);
  platform::cputs("\r\n  boxdemo: message boxes over a screen of text\r\n\r\n");
  for (int row = 4; row <= 22; ++row)
    platform::cprintf("  %02d  The quick brown fox jumps over the lazy dog; 0123456789.\r\n", row);

  windows::alert_box("An alert: yellow on red, with the bell.");
  windows::notice_box("A notice: white on green.");
  const int yes = windows::confirm_box("A confirmation: answer yes or no.");

  windows::close_window();
  platform::detach_terminal();
  std::printf("%s\n", yes ? "yes" : "no");
  return 0;
}
