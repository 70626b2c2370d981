#include "starlink/GRPCurl.h"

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

const std::string handle_method = std::string(device::Device::service_full_name()) + "/Handle";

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

// A top-level member that is null and names a message field becomes an empty object, so that it
// selects that field (the standard mapping would leave it unset).
std::string select_null_members(const std::string& text, const google::protobuf::Descriptor* type) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object())
        return text;  // protobuf's parser reports what is wrong with it
    bool changed = false;
    for (auto member : doc.items()) {
        if (!member.value().is_null())
            continue;
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* field = type->field(i);
            if ((member.key() == field->name() || member.key() == field->json_name()) &&
                field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated()) {
                member.value() = nlohmann::json::object();
                changed = true;
            }
        }
    }
    return changed ? doc.dump() : text;
}

}  // namespace

struct GRPCurl::Stub {
    bool plaintext;
    std::unique_ptr<device::Device::Stub> stub;
};

GRPCurl::GRPCurl(std::string address, std::chrono::milliseconds deadline)
    : m_address(std::move(address)), m_deadline(deadline) {}

GRPCurl::~GRPCurl() = default;

std::shared_ptr<const GRPCurl::Stub> GRPCurl::stub(bool plaintext) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stub || m_stub->plaintext != plaintext) {
        auto credentials = plaintext ? grpc::InsecureChannelCredentials()
                                     : grpc::SslCredentials(grpc::SslCredentialsOptions());
        // A terminal that comes back is reached again within a second, not after gRPC's
        // reconnect back-off of up to two minutes.
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 1000);
        arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
        m_stub = std::make_shared<const Stub>(
            Stub{plaintext,
                 device::Device::NewStub(grpc::CreateCustomChannel(m_address, credentials, arguments))});
    }
    return m_stub;
}

std::string GRPCurl::request(const std::string& request, const std::string& method, bool plaintext,
                             bool emitDefaults) const {
    static std::once_flag logging;
    std::call_once(logging, [] { gpr_set_log_function(log_from_grpc); });
    vornapp::Logger::log(1, "gRPC %s on '%s': %s", method.c_str(), m_address.c_str(), request.c_str());
    auto fail = [&](int code, std::string message) -> error {
        vornapp::Logger::log(3, "gRPC %s on '%s': %s: %s", method.c_str(), m_address.c_str(),
                             status_name(code), message.c_str());
        std::replace(message.begin(), message.end(), '\n', ' ');  // kept on one line
        return error(code, std::string(status_name(code)) + ": " + message);
    };

    if (method != handle_method)
        throw fail(grpc::StatusCode::UNIMPLEMENTED, "unknown method '" + method + "'");
    device::Request message;
    const auto parsed = google::protobuf::util::JsonStringToMessage(
        select_null_members(request, message.GetDescriptor()), &message);
    if (!parsed.ok())
        throw fail(grpc::StatusCode::INVALID_ARGUMENT, "request: " + std::string(parsed.message()));

    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + m_deadline);
    device::Response reply;
    const grpc::Status status = stub(plaintext)->stub->Handle(&context, message, &reply);
    if (!status.ok())
        throw fail(status.error_code(), status.error_message());

    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = true;
    options.always_print_primitive_fields = emitDefaults;
    std::string json;
    const auto printed = google::protobuf::util::MessageToJsonString(reply, &json, options);
    if (!printed.ok())
        throw fail(grpc::StatusCode::INTERNAL, "reply: " + std::string(printed.message()));
    return json;
}

CommandResult GRPCurl::exec(const std::string& request, const std::string& method, bool plaintext,
                            bool emitDefaults) const {
    CommandResult result;
    try {
        const std::string reply = this->request(request, method, plaintext, emitDefaults);
        result.code = 0;
        for (size_t start = 0; start < reply.size();) {
            const size_t end = reply.find('\n', start);
            const size_t next = end == std::string::npos ? reply.size() : end + 1;
            result.lines.push_back(reply.substr(start, next - start));
            start = next;
        }
    } catch (const error& e) {
        result.code = e.code();
        result.lines.push_back(std::string(e.what()) + "\n");
    }
    return result;
}
