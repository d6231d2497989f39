// vigorvh-bench-modbus-server: a Modbus TCP server on 127.0.0.1, built with
// libmodbus, the far end of the bench's libmodbus client. It prints the port
// it listens on as its first line, then serves one client after the other
// from 100 holding registers until it is terminated.
#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
constexpr int kRegisters = 100;
}

int main()
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t *mapping = modbus_mapping_new(0, 0, kRegisters, 0);
    if (!ctx || !mapping) {
        std::fprintf(stderr, "vigorvh-bench-modbus-server: cannot set up: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (int i = 0; i < kRegisters; ++i)
        mapping->tab_registers[i] = uint16_t(0x1234 + i);
    int server = modbus_tcp_listen(ctx, 1);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (server < 0 || ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::fprintf(stderr, "vigorvh-bench-modbus-server: cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        if (modbus_tcp_accept(ctx, &server) < 0)
            return 1;
        for (;;) {
            const int received = modbus_receive(ctx, query);
            if (received > 0)
                modbus_reply(ctx, query, received, mapping);
            else if (received < 0)
                break;   // the client has gone; wait for the next one
        }
        modbus_close(ctx);
    }
}
