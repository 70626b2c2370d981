/*
 * Turns a JSON request into a protobuf message, sends it as one unary Handle call and turns the
 * reply back into JSON. call does the whole exchange on a channel of its own and reports failures
 * as a status code with text, including those of parsing and printing. exec puts that outcome into
 * a CommandResult as separate lines, and request joins the lines again, throwing when the code is
 * not 0.
 */
#include "vornapp/GRPCurl.h"

#include <google/protobuf/util/json_util.h>
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "device.grpc.pb.h"
#include "vornapp/Logger.h"

namespace {

namespace device = SpaceX::API::Device;
using google::protobuf::FieldDescriptor;

// The one method that call accepts, as the full service name, a slash and the method, without a
// leading slash.
const std::string handle_method = std::string(device::Device::service_full_name()) + "/Handle";

// The array is indexed by the numeric gRPC status, so its order must follow the codes: 4 gives
// DEADLINE_EXCEEDED and 14 UNAVAILABLE. A code outside 0 to 16 gives UNKNOWN.
const char* status_name(int code) {
    static const char* const names[] = {
        "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
        "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
        "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
        "DATA_LOSS", "UNAUTHENTICATED"};
    return code >= 0 && code < static_cast<int>(std::size(names)) ? names[code] : "UNKNOWN";
}

// The gRPC library's own diagnostics go to the unit's log instead of standard error.
void log_from_grpc(gpr_log_func_args* args) {
    const vornapp::level level = args->severity == GPR_LOG_SEVERITY_ERROR ? 3 : 1;
    vornapp::Logger::log(level, "grpc: %s", args->message);
}

// A call's outcome: status code 0 and the reply's JSON, or the failing code and its message.
struct Outcome {
    int code;
    std::string text;
};

// A top-level member that is null and names a message field becomes an empty object, so that it
// selects that field (the standard mapping would leave it unset).
std::string select_null_members(const std::string& text, const google::protobuf::Descriptor* type) {
    // The last argument turns exceptions off: malformed JSON yields a discarded value, which is
    // not an object and so takes the early return.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object())
        return text;  // protobuf's parser reports what is wrong with it
    bool changed = false;
    for (auto member : doc.items()) {
        if (!member.value().is_null())
            continue;
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* field = type->field(i);
            // The key may be the proto name or the JSON name, as protobuf's parser accepts both.
            // For a message field foo_bar, {"foo_bar":null} becomes {"foo_bar":{}}; a null scalar
            // or repeated field stays null.
            if ((member.key() == field->name() || member.key() == field->json_name()) &&
                field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated()) {
                member.value() = nlohmann::json::object();
                changed = true;
            }
        }
    }
    // Without a replacement the text goes on as it came, since dump would sort the keys and drop
    // the spacing.
    return changed ? doc.dump() : text;
}

Outcome call(const std::string& address, std::chrono::milliseconds deadline, const std::string& request,
             const std::string& method, bool plaintext, bool emitDefaults) {
    // The log function is global to the gRPC library, so it is set once per process, before the
    // first channel is created here.
    static std::once_flag logging;
    std::call_once(logging, [] { gpr_set_log_function(log_from_grpc); });
    if (method != handle_method)
        return {grpc::StatusCode::UNIMPLEMENTED, "unknown method '" + method + "'"};
    device::Request message;
    const auto parsed = google::protobuf::util::JsonStringToMessage(
        select_null_members(request, message.GetDescriptor()), &message);
    if (!parsed.ok())
        return {grpc::StatusCode::INVALID_ARGUMENT, "request: " + std::string(parsed.message())};

    auto credentials =
        plaintext ? grpc::InsecureChannelCredentials() : grpc::SslCredentials(grpc::SslCredentialsOptions());
    auto stub = device::Device::NewStub(grpc::CreateChannel(address, credentials));
    grpc::ClientContext context;
    // The deadline is a point in time, so the duration counts from here and covers connecting as
    // well as the call itself.
    context.set_deadline(std::chrono::system_clock::now() + deadline);
    device::Response reply;
    const grpc::Status status = stub->Handle(&context, message, &reply);
    if (!status.ok())
        return {status.error_code(), status.error_message()};

    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = true;
    // With this set, fields holding 0, false or an empty string are printed too; otherwise they
    // are left out of the JSON.
    options.always_print_primitive_fields = emitDefaults;
    std::string json;
    const auto printed = google::protobuf::util::MessageToJsonString(reply, &json, options);
    if (!printed.ok())
        return {grpc::StatusCode::INTERNAL, "reply: " + std::string(printed.message())};
    return {0, json};
}

}  // namespace

GRPCurl::GRPCurl(std::string address, std::chrono::milliseconds deadline)
    : m_address(std::move(address)), m_deadline(deadline) {}

CommandResult GRPCurl::exec(const std::string& request, const std::string& method, bool plaintext,
                            bool emitDefaults) const {
    vornapp::Logger::log(1, "gRPC %s on '%s': %s", method.c_str(), m_address.c_str(), request.c_str());
    const Outcome outcome = call(m_address, m_deadline, request, method, plaintext, emitDefaults);
    CommandResult result;
    result.code = outcome.code;
    if (outcome.code != 0) {
        vornapp::Logger::log(3, "gRPC %s on '%s': %s: %s", method.c_str(), m_address.c_str(),
                             status_name(outcome.code), outcome.text.c_str());
        std::string message = outcome.text;  // kept on one line
        std::replace(message.begin(), message.end(), '\n', ' ');
        // A failure gives exactly one line, the status name and the message, ending in a newline
        // that request takes off again.
        result.lines.push_back(std::string(status_name(outcome.code)) + ": " + message + "\n");
        return result;
    }
    // Cuts after each newline and keeps it, so that joining the lines restores the text: "{\n}"
    // gives "{\n" and "}". The last piece may have no newline, and an empty text gives no lines.
    for (size_t start = 0; start < outcome.text.size();) {
        const size_t end = outcome.text.find('\n', start);
        const size_t next = end == std::string::npos ? outcome.text.size() : end + 1;
        result.lines.push_back(outcome.text.substr(start, next - start));
        start = next;
    }
    return result;
}

std::string GRPCurl::request(const std::string& request, const std::string& method, bool plaintext,
                             bool emitDefaults) const {
    CommandResult result = exec(request, method, plaintext, emitDefaults);
    std::string text;
    for (const auto& line : result.lines)
        text += line;
    // On failure the joined text is the single error line, which becomes the message of the
    // exception together with the numeric code.
    if (result.code != 0) {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        throw error(result.code, text);
    }
    return text;
}
