#ifndef PIPKIN_BENCH_SUPPORT_NO_BOXES_H_
#define PIPKIN_BENCH_SUPPORT_NO_BOXES_H_

#include <cstdio>
#include <string>

#include "ui/message_boxes.h"

namespace pipkin::bench {

// A bench expects no message: one is said on stderr and answered OK.
class NoBoxes : public pipkin::MessageBoxes {
 public:
  void Open(Gtk::Window*, pipkin::MessageKind, const std::string& text,
            pipkin::MessageAnswered answered, const std::string&) override {
    std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
    if (answered) answered(pipkin::MessageAnswer::kOk);
  }
};

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_NO_BOXES_H_
