// The web-process side of the address control. Every web process of the
// program loads this module; it refuses, silently, each request a page
// makes to an address the parent's block list blocks, and each WebSocket a
// page opens to one. What workers open is out of its reach: the program's
// connection gate sees that.
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "webextension/extension_messages.h"
#include "webextension/policy_message.h"
#include "webextension/request_filter.h"

namespace pipkin {
namespace {

namespace messages = extension_messages;

// One per web process, for the life of the process. None when the program
// gave no block list: the process then loads nothing at all, since it
// could not tell what is blocked.
RequestFilter* filter = nullptr;
WebKitWebExtension* web_extension = nullptr;

bool Allows(const char* address, const char* page_address) {
  return filter && filter->Allows(address ? address : "", page_address);
}

const char* PageAddress(WebKitWebPage* page) {
  const char* address = webkit_web_page_get_uri(page);
  return address ? address : "";
}

// The requests of a page refused since its last report to its view, by
// host: one address and how many. A page that asks for thousands sends one
// small message every so often, not one for each.
struct RefusedRequests {
  std::map<std::string, std::pair<std::string, int64_t>> by_host;
  guint report = 0;  // the timeout that sends them
};
constexpr unsigned kReportDelayMs = 500;
constexpr size_t kHostsPerReport = 64;
constexpr char kRefusedKey[] = "pipkin-refused-requests";

void FreeRefused(gpointer data) {
  auto* refused = static_cast<RefusedRequests*>(data);
  if (refused->report) g_source_remove(refused->report);
  delete refused;
}

// The timeout lives no longer than the page: the page's data removes it.
gboolean ReportRefused(gpointer page_pointer) {
  auto* page = static_cast<WebKitWebPage*>(page_pointer);
  auto* refused = static_cast<RefusedRequests*>(
      g_object_get_data(G_OBJECT(page), kRefusedKey));
  refused->report = 0;
  GVariantBuilder entries;
  g_variant_builder_init(&entries, G_VARIANT_TYPE("a(ssx)"));
  for (const auto& [host, first] : refused->by_host) {
    g_variant_builder_add(&entries, "(ssx)", host.c_str(), first.first.c_str(),
                          static_cast<gint64>(first.second));
  }
  refused->by_host.clear();
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(messages::kRequestsRefused,
                              g_variant_new("(a(ssx))", &entries)),
      nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

void NoteRefused(WebKitWebPage* page, const char* address) {
  auto* refused = static_cast<RefusedRequests*>(
      g_object_get_data(G_OBJECT(page), kRefusedKey));
  if (!refused) {
    refused = new RefusedRequests;
    g_object_set_data_full(G_OBJECT(page), kRefusedKey, refused, FreeRefused);
  }
  std::string host;
  if (GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr)) {
    if (const char* name = g_uri_get_host(uri)) host = name;
    g_uri_unref(uri);
  }
  auto entry = refused->by_host.find(host);
  if (entry == refused->by_host.end()) {
    // A page that asks that many hosts within the delay floods: the journal
    // would not store them all anyway.
    if (refused->by_host.size() >= kHostsPerReport) return;
    entry = refused->by_host.emplace(host, std::pair(address, 0)).first;
  }
  ++entry->second.second;
  if (!refused->report) {
    refused->report = g_timeout_add(kReportDelayMs, ReportRefused, page);
  }
}

// Runs before the engine sends any request of the page: its main and frame
// documents, subresources, fetches, workers' scripts, beacons and each
// redirect hop. TRUE refuses it; the page sees a network error and nothing
// else is shown.
gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                       WebKitURIResponse*, gpointer) {
  const char* address = webkit_uri_request_get_uri(request);
  if (Allows(address, PageAddress(page))) return FALSE;
  NoteRefused(page, address ? address : "");
  return TRUE;
}

// The policy of a message, if it is one; 0: none followed, for a process
// without a filter or a message not of the form.
uint64_t FollowPolicyOf(WebKitUserMessage* message) {
  std::optional<FilterPolicy> policy =
      ReadFilterPolicy(webkit_user_message_get_parameters(message));
  return policy && filter ? filter->FollowPolicy(*policy) : 0;
}

// The view asks before it loads anything while the policy may have changed
// since this process last told it: the answer says the version in force
// here, whichever way it arrived first.
gboolean OnPageMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::kPolicy) !=
      0) {
    return FALSE;
  }
  uint64_t followed = FollowPolicyOf(message);
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(messages::kPolicy,
                              g_variant_new(messages::kPolicyReplyType,
                                            static_cast<guint64>(followed))));
  return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage),
                   nullptr);
}

gboolean OnUserMessage(WebKitWebExtension*, WebKitUserMessage* message,
                       gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::kPolicy) !=
      0) {
    return FALSE;
  }
  FollowPolicyOf(message);
  return TRUE;
}

// A WebSocket opens without a request through send-request, so each page
// world gets a WebSocket constructor that asks the filter first. Everything
// it relies on is taken before the page's own scripts run, so that a page
// cannot redefine it; the engine's constructor stays reachable only from
// here. A refused socket throws the SecurityError the engine throws for a
// forbidden port.
constexpr char kWebSocketGuard[] = R"JS(
(function (allows) {
  'use strict';
  const Original = globalThis.WebSocket;
  if (typeof Original !== 'function') return;
  const construct = Reflect.construct;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const getOwn = Object.getOwnPropertyDescriptor;
  const NativeURL = URL;
  const Exception = DOMException;
  const href = getOwn(NativeURL.prototype, 'href').get;
  const protocol = getOwn(NativeURL.prototype, 'protocol');
  const baseURI = getOwn(Node.prototype, 'baseURI').get;
  const documentOf = (getOwn(globalThis, 'document') ||
                      getOwn(Window.prototype, 'document')).get;
  const global = globalThis;
  function WebSocket(url, protocols) {
    if (new.target === undefined) return apply(Original, this, arguments);
    // One conversion: the filter and the engine see the same text.
    const text = `${url}`;
    const args = arguments.length > 1 ? [text, protocols] : [text];
    let target;
    try {
      target = new NativeURL(text, apply(baseURI, apply(documentOf, global, []), []));
    } catch (error) {
      // Not a URL: the engine's constructor says why.
      return construct(Original, args, new.target);
    }
    const scheme = apply(protocol.get, target, []);
    if (scheme === 'http:') apply(protocol.set, target, ['ws:']);
    if (scheme === 'https:') apply(protocol.set, target, ['wss:']);
    if (!allows(apply(href, target, []))) {
      throw new Exception('The connection to this address is not allowed.',
                          'SecurityError');
    }
    return construct(Original, args, new.target);
  }
  for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) {
    defineProperty(WebSocket, name, {value: Original[name], enumerable: true});
  }
  defineProperty(WebSocket, 'prototype', {value: Original.prototype});
  defineProperty(Original.prototype, 'constructor',
                 {value: WebSocket, writable: true, configurable: true});
  defineProperty(global, 'WebSocket',
                 {value: WebSocket, writable: true, configurable: true});
})
)JS";

gboolean AllowsWebSocket(const char* address, gpointer page_id) {
  WebKitWebPage* page =
      webkit_web_extension_get_page(web_extension, GPOINTER_TO_SIZE(page_id));
  return Allows(address, page ? PageAddress(page) : "");
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page,
                           WebKitFrame* frame, gpointer) {
  JSCContext* context =
      webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* allows =
      jsc_value_new_function(context, nullptr, G_CALLBACK(AllowsWebSocket),
                             GSIZE_TO_POINTER(webkit_web_page_get_id(page)),
                             nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  JSCValue* install = jsc_context_evaluate(context, kWebSocketGuard, -1);
  if (jsc_value_is_function(install)) {
    JSCValue* result =
        jsc_value_function_call(install, JSC_TYPE_VALUE, allows, G_TYPE_NONE);
    g_object_unref(result);
  }
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_printerr("pipkin: the WebSocket guard failed: %s\n",
               jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  g_object_unref(install);
  g_object_unref(allows);
  g_object_unref(context);
}

}  // namespace
}  // namespace pipkin

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  using namespace pipkin;
  web_extension = extension;
  auto* data = const_cast<GVariant*>(user_data);
  if (data &&
      g_variant_is_of_type(
          data, G_VARIANT_TYPE(extension_messages::kInitializationDataType))) {
    const char* block_list_file = nullptr;
    const char* compiled_lists = nullptr;
    const char* own_pages = nullptr;
    GVariant* policy = nullptr;
    g_variant_get(data, "(&s&s&s@(tbsv))", &block_list_file, &compiled_lists,
                  &own_pages, &policy);
    filter =
        new RequestFilter(block_list_file, own_pages,
                          /*address_control_stopped=*/false, compiled_lists);
    if (std::optional<FilterPolicy> in_force = ReadFilterPolicy(policy)) {
      filter->FollowPolicy(*in_force);
    }
    g_variant_unref(policy);
    std::thread([] { filter->Prepare(); }).detach();
  } else {
    g_printerr("pipkin: the web extension got no block list\n");
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated),
                   nullptr);
  g_signal_connect(extension, "user-message-received",
                   G_CALLBACK(OnUserMessage), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
}
