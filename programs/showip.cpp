// showip: prints the machine's public address as the echo service reports
// it, then the demonstration host's address.
#include "ipmirror/ipmirror.h"
#include "network/network.h"
#include "runtime/std.h"
#include "settings.h"

extern "C" [[noreturn]] void _start() {
    print::str(ipmirror::myip());
    print::nl();
    print::str(network::IP_to_str(network::get_ip(settings::showip_demo_host)));
    print::nl();
    exit();
}
