#include "parental/line_text_box.h"

#include <glib.h>
#include <sys/stat.h>

#include <limits>
#include <memory>
#include <string_view>

namespace pipkin {
namespace {

// About 20 ms of the buffer's work on an ordinary machine.
constexpr size_t kSliceBytes = 1 << 20;

// GTK takes no text with a NUL in it: it would drop the whole slice, and a
// save would then lose it. The box shows each NUL as the symbol for one
// and gives it back as a NUL, so that a file saved unchanged keeps its
// bytes.
constexpr std::string_view kNulSymbol = "\xE2\x90\x80";  // U+2400

std::string WithNulsShown(std::string_view text) {
  std::string shown;
  for (size_t nul; (nul = text.find('\0')) != std::string_view::npos;) {
    shown.append(text.substr(0, nul)).append(kNulSymbol);
    text.remove_prefix(nul + 1);
  }
  return shown.append(text);
}

void PutNulsBack(std::string& text) {
  size_t out = text.find(kNulSymbol);
  if (out == std::string::npos) return;
  for (size_t in = out; in < text.size();) {
    if (std::string_view(text).substr(in).starts_with(kNulSymbol)) {
      text[out++] = '\0';
      in += kNulSymbol.size();
    } else {
      text[out++] = text[in++];
    }
  }
  text.resize(out);
}

}  // namespace

LineTextBox::LineTextBox() {
  scrolled_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  scrolled_.set_shadow_type(Gtk::SHADOW_IN);
  scrolled_.add(view_);
  view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves on to the next control, as in every other box of the program.
  view_.set_accepts_tab(false);
  buffer_changed_ = buffer_->signal_changed().connect([this] {
    if (!quiet_) changed_.emit();
  });
  view_mapped_ = view_.signal_map().connect([this] {
    Needed();
    ShowTextWhenDue();
  });
  view_.set_buffer(buffer_);
}

LineTextBox::~LineTextBox() {
  fill_.disconnect();
  buffer_changed_.disconnect();
  view_mapped_.disconnect();
}

void LineTextBox::ShowTextWhenDue() {
  if (TextShown() || filling() || !view_.get_mapped()) return;
  view_.set_buffer(buffer_);
}

bool LineTextBox::TextShown() const { return view_.get_buffer() == buffer_; }

void LineTextBox::HideText() {
  if (!TextShown()) return;
  view_.set_buffer(Gtk::TextBuffer::create());
}

ReadStatus LineTextBox::Load(const std::string& path, size_t max_bytes,
                             const Loaded& loaded) {
  needed_ = true;
  unread_.reset();
  ReadStatus status =
      Fill(ReadLinesAsText(path, std::numeric_limits<size_t>::max(), max_bytes),
           loaded);
  changed_.emit();
  return status;
}

LineTextBox::FileMark LineTextBox::MarkOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size};
}

void LineTextBox::LoadWhenNeeded(const std::string& path, FileGrowth growth,
                                 Loaded loaded, size_t max_bytes) {
  if (needed_) {
    Load(path, max_bytes, loaded);
    return;
  }
  StopFill();
  quiet_ = true;
  buffer_->set_text("");
  quiet_ = false;
  unread_ =
      UnreadFile{path, growth, MarkOf(path), std::move(loaded), max_bytes};
  view_.set_editable(false);
  changed_.emit();
}

void LineTextBox::Needed() {
  needed_ = true;
  if (!unread_) return;
  UnreadFile unread = std::move(*unread_);
  unread_.reset();
  FileText file;
  FileMark now = MarkOf(unread.path);
  if (unread.growth == FileGrowth::kAppendOnly && !unread.mark.exists) {
    // There was no log at the load (the first run's start record comes
    // after it): a log made since holds only what was added later.
    file.status = ReadStatus::kMissing;
  } else if (unread.growth == FileGrowth::kAppendOnly && now.exists &&
             now.device == unread.mark.device &&
             now.inode == unread.mark.inode && now.size >= unread.mark.size) {
    // The same file, only longer: its first bytes are what it held then.
    file = ReadLinesAsText(unread.path, static_cast<size_t>(unread.mark.size),
                           unread.max_bytes);
  } else {
    // Unchanged, the file is what the load would have read. Changed, only
    // another program did it (the program's own saves take the box's text,
    // which reads the file first), and what it holds now is what a save
    // would replace.
    file = ReadLinesAsText(unread.path, std::numeric_limits<size_t>::max(),
                           unread.max_bytes);
  }
  Fill(std::move(file), unread.loaded);
}

ReadStatus LineTextBox::Fill(FileText file, const Loaded& loaded) {
  StopFill();
  quiet_ = true;
  buffer_->set_text("");
  quiet_ = false;
  unfilled_ = std::move(file.text);
  unfilled_start_ = 0;
  if (unfilled_.size() > kSliceBytes) HideText();
  if (!unfilled_.empty()) {
    view_.set_editable(false);
    // The first slice now, so that a small file is there at once.
    if (FillSlice()) {
      fill_ = Glib::signal_idle().connect(
          sigc::mem_fun(*this, &LineTextBox::FillSlice));
    }
  }
  if (loaded) loaded(file.status, file.reason);
  return file.status;
}

bool LineTextBox::FillSlice() {
  std::string_view rest = std::string_view(unfilled_).substr(unfilled_start_);
  // Slices end after a LF, so that no CR LF and no character is cut in two.
  size_t end = rest.size() <= kSliceBytes ? std::string_view::npos
                                          : rest.find('\n', kSliceBytes);
  std::string_view slice =
      end == std::string_view::npos ? rest : rest.substr(0, end + 1);
  // Copied only when there is a NUL to show.
  std::string shown;
  if (slice.find('\0') != std::string_view::npos) shown = WithNulsShown(slice);
  std::string_view text = shown.empty() ? slice : shown;
  quiet_ = true;
  buffer_->insert(buffer_->end(), text.data(), text.data() + text.size());
  quiet_ = false;
  unfilled_start_ += slice.size();
  if (unfilled_start_ < unfilled_.size()) return true;
  std::string().swap(unfilled_);
  unfilled_start_ = 0;
  view_.set_editable(editable_);
  ShowTextWhenDue();
  return false;
}

void LineTextBox::FinishFill() {
  Needed();
  if (!filling()) return;
  fill_.disconnect();
  while (FillSlice()) {
  }
}

void LineTextBox::StopFill() {
  fill_.disconnect();
  std::string().swap(unfilled_);
  unfilled_start_ = 0;
  view_.set_editable(editable_);
  ShowTextWhenDue();
}

std::string LineTextBox::Text() {
  FinishFill();
  Glib::RefPtr<Gtk::TextBuffer> buffer = buffer_;
  // Straight from the buffer, without a copy in between: a large text is
  // held once by the box and once here, and no more.
  std::unique_ptr<gchar, decltype(&g_free)> text(
      gtk_text_buffer_get_text(buffer->gobj(), buffer->begin().gobj(),
                               buffer->end().gobj(), TRUE),
      &g_free);
  std::string crlf_text = WithCrLfLineEnds(text.get());
  PutNulsBack(crlf_text);
  return crlf_text;
}

void LineTextBox::SetText(const std::string& text) {
  // A file left for later is still read: whether it could be is what keeps
  // the page from saving over it.
  Needed();
  StopFill();
  quiet_ = true;
  buffer_->set_text(WithNulsShown(text));
  quiet_ = false;
  changed_.emit();
}

void LineTextBox::SetEditable(bool editable) {
  editable_ = editable;
  if (!filling()) view_.set_editable(editable_);
}

}  // namespace pipkin
