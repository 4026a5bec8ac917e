#ifndef PIPKIN_WEBEXTENSION_EXTENSION_MESSAGES_H_
#define PIPKIN_WEBEXTENSION_EXTENSION_MESSAGES_H_

// What the program and its web-process extension say to each other. Both
// sides include this file, so that the names and formats cannot drift.

namespace pipkin::extension_messages {

// Handed to every web process as it starts: the block list file, the
// directory where the program writes its compiled images, the directory of
// the program's own pages, and whether the parent has switched the address
// control off, the parent's grants in force, as the grants file holds
// them, and the list in force (kListInForceType), or "()" while the
// program has none in force yet.
inline constexpr char kInitializationDataType[] = "(sssbsv)";

// Sent to the running web processes each time the program puts a list in
// force: which version of the file, whether it blocks everything and why,
// whether its image is there to be mapped, and a small edit answered beside
// the image of the list before it (see list_message.h).
inline constexpr char kListInForce[] = "list-in-force";
inline constexpr char kListInForceType[] = "(bttxxuuuiusbm(ttxxuuuiasasb))";

// Sent to the running web processes when the parent switches the address
// control off or on; its parameter is "(b)", true for off.
inline constexpr char kSetAddressControlStopped[] =
    "set-address-control-stopped";
inline constexpr char kSetAddressControlStoppedType[] = "(b)";

// Sent by a page to its view a moment after the first of its requests
// that the filter refused: for each host, one of the addresses refused and
// how many were since the last report.
inline constexpr char kRequestsRefused[] = "requests-refused";
inline constexpr char kRequestsRefusedType[] = "(a(ssx))";

// Sent to the running web processes each time a parent gives or ends a
// grant: every grant in force, in the grants file's form. Each carries its
// end, which the web process checks itself, so that none needs a message
// to end.
inline constexpr char kSetGrants[] = "set-grants";
inline constexpr char kSetGrantsType[] = "(s)";

}  // namespace pipkin::extension_messages

#endif  // PIPKIN_WEBEXTENSION_EXTENSION_MESSAGES_H_
