#ifndef PIPKIN_WEBEXTENSION_EXTENSION_MESSAGES_H_
#define PIPKIN_WEBEXTENSION_EXTENSION_MESSAGES_H_

// What the program and its web-process extension say to each other. Both
// sides include this file, so that the names and formats cannot drift.

namespace pipkin::extension_messages {

// What a web process checks with besides the list's file: whether the
// parent has switched the address control off, the parent's grants in
// force, as the grants file holds them, and the list in force
// (kListInForceType), or "()" while the program has none in force yet.
// Each change of any of them is a new version, counted from 1, so that a
// process can tell the newest of two copies that reach it on different
// ways.
inline constexpr char kPolicyType[] = "(tbsv)";

// Handed to every web process as it starts: the block list file, the
// directory where the program writes its compiled images, the directory of
// the program's own pages, and the policy in force (kPolicyType).
inline constexpr char kInitializationDataType[] = "(sss(tbsv))";

// The policy, sent to every running web process each time it changes, and
// to a page's process before the view loads anything while that process
// may not have it yet. To a page it is answered, once in force there, with
// the version the process follows (kPolicyReplyType).
inline constexpr char kPolicy[] = "policy";
inline constexpr char kPolicyReplyType[] = "(t)";

// The list in force as a policy carries it: which version of the file,
// whether it blocks everything and why, whether its image is there to be
// mapped, and a small edit answered beside the image of the list before it
// (see list_message.h).
inline constexpr char kListInForceType[] = "(bttxxuuuiusbm(ttxxuuuiasasb))";

// Sent by a page to its view a moment after the first of its requests
// that the filter refused: for each host, one of the addresses refused and
// how many were since the last report.
inline constexpr char kRequestsRefused[] = "requests-refused";
inline constexpr char kRequestsRefusedType[] = "(a(ssx))";

}  // namespace pipkin::extension_messages

#endif  // PIPKIN_WEBEXTENSION_EXTENSION_MESSAGES_H_
