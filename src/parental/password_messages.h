#ifndef PIPKIN_PARENTAL_PASSWORD_MESSAGES_H_
#define PIPKIN_PARENTAL_PASSWORD_MESSAGES_H_

namespace pipkin {

// What the gate and the Password tab tell the parent.
inline constexpr char kErrorTitle[] = "Error!";
inline constexpr char kEnterAgainText[] = "Enter your password again...";
// A password that could not be written is never announced as set.
inline constexpr char kNotStoredText[] =
    "The password could not be saved. The password stays as it was.";

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PASSWORD_MESSAGES_H_
