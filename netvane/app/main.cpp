// netvane: exercises the network library against the running system. It lists the links with
// their counters, adds and deletes two addresses and two routes on the test interface (the first
// of enp4s0 and eth0 that the kernel lists), and logs everything; results are only logged.
#include <sys/socket.h>

#include <vornapp/Logger.h>
#include <memory>
#include <string>
#include <vector>

#include "netvane/AddressManager.h"
#include "netvane/InterfaceManager.h"
#include "netvane/LogBridge.h"
#include "netvane/Logger.h"
#include "netvane/NetCtx.h"
#include "netvane/RouteManager.h"

namespace {

using netvane::Address;
using netvane::AddressManager;
using netvane::Interface;
using netvane::InterfaceManager;
using netvane::Route;
using netvane::RouteManager;

void setup_test_logger() {
    vornapp::Logger::init_cleanup("netvane", "", 1, 0, 0x100000, 3);
    // Library messages logged while no handler is set go to standard error, so the bridge goes in
    // before the first library call.
    netvane::Logger::_handler = netvane_log_bridge;
}

void create_netlink_ctx() {
    // The static pointer owns the context, which outlives the managers in main. It has to exist
    // before their first call, since they are given no context of their own.
    netvane::NetCtl::_ctx = std::make_unique<netvane::NetlinkCtx>(8192);
}

// The name is passed as an argument, so a percent sign in it is printed as it stands.
void testing(const char* name) {
    vornapp::Logger::log(1, "Testing: %s", name);
}

// Kernel order decides, not the order of the two names: with eth0 listed before enp4s0, eth0 is
// taken. The result points into the caller's vector and is valid only until that vector is
// reassigned or destroyed; null means neither name is present.
const Interface* find_test_interface(const std::vector<Interface>& interfaces) {
    for (const Interface& iface : interfaces) {
        if (iface.name() == "enp4s0" || iface.name() == "eth0")
            return &iface;
    }
    return nullptr;
}

std::vector<Address> test_address_list() {
    std::vector<Address> addresses(2);
    addresses[0].set(AF_INET, "192.168.144.80", 24, 0, 128);
    addresses[1].set(AF_INET, "192.168.144.90", 30, 0, 128);
    return addresses;
}

std::vector<Route> test_route_list() {
    std::vector<Route> routes(2);
    routes[0].set(AF_INET, "192.168.144.0", 24, "0.0.0.0", 600);
    routes[1].set(AF_INET, "default", 0, "192.168.144.1", 500);
    return routes;
}

void test_interfaces_list(InterfaceManager& interfaces) {
    testing("Interfaces list");
    std::vector<Interface> list = interfaces.getNetworkInterfaces();
    // A failed query also gives an empty list, so this message does not prove that there are no
    // links.
    if (list.empty()) {
        vornapp::Logger::log(4, "%s", "Interfaces list empty");
        return;
    }
    for (const Interface& iface : list) {
        iface.printInfo();
        iface.printStats();
        vornapp::Logger::log(2, "====\n");
    }
}

void print_interface_addresses(AddressManager& addresses, const Interface& iface) {
    std::vector<Address> list = addresses.getAddresses(iface);
    vornapp::Logger::log(2, "Interface: %s", iface.name().c_str());
    for (const Address& address : list) {
        address.printInfo();
        vornapp::Logger::log(2, "---");
    }
    vornapp::Logger::log(2, "====\n");
}

void test_addresses(InterfaceManager& interfaces, AddressManager& addresses) {
    const std::vector<Address> test = test_address_list();

    testing("Interfaces addresses");
    // This one list serves all three steps below; the pointers found in it stay valid because it
    // is not reassigned.
    std::vector<Interface> list = interfaces.getNetworkInterfaces();
    for (const Interface& iface : list)
        print_interface_addresses(addresses, iface);

    testing("Add addresses");
    // With no test interface the step is skipped, leaving just its heading in the log.
    if (const Interface* iface = find_test_interface(list)) {
        addresses.addAddress(*iface, test[0]);
        addresses.addAddress(*iface, test[1]);
        print_interface_addresses(addresses, *iface);
    }

    testing("Del addresses");
    if (const Interface* iface = find_test_interface(list)) {
        // Runs whatever the adds returned, so one failed add does not leave the other address
        // behind.
        addresses.delAddress(*iface, test[0]);
        addresses.delAddress(*iface, test[1]);
        print_interface_addresses(addresses, *iface);
    }
}

void print_route_table(RouteManager& routes) {
    std::vector<Route> list = routes.getRoutes();
    vornapp::Logger::log(2, "%-24s %-4s %-24s %-16s %-8s", "Destination", "Mask", "Gateway", "Iface",
                         "Metric");
    vornapp::Logger::log(2, "------------------------------------------------------------");
    for (const Route& route : list)
        route.printInfo();
}

// Logs the table three times, before the adds, after them and after the deletes, so the effect
// shows by comparison.
void test_routes(InterfaceManager& interfaces, RouteManager& routes) {
    const std::vector<Route> test = test_route_list();

    testing("Interfaces routes");
    print_route_table(routes);

    std::vector<Interface> list = interfaces.getNetworkInterfaces();
    if (const Interface* iface = find_test_interface(list)) {
        routes.addRoute(*iface, test[0]);
        routes.addRoute(*iface, test[1]);
    }
    print_route_table(routes);

    // Reassigning the list invalidates pointers into the old one, so the interface is looked up
    // again.
    list = interfaces.getNetworkInterfaces();
    if (const Interface* iface = find_test_interface(list)) {
        routes.delRoute(*iface, test[0]);
        routes.delRoute(*iface, test[1]);
    }
    print_route_table(routes);
}

}  // namespace

int main() {
    setup_test_logger();
    create_netlink_ctx();

    InterfaceManager interfaces;
    AddressManager addresses;
    RouteManager routes;
    test_interfaces_list(interfaces);
    test_addresses(interfaces, addresses);
    test_routes(interfaces, routes);
    vornapp::Logger::flush();
    // The status is 0 whatever the tests did; their outcome is in the log alone.
    return 0;
}
