// vigorvh-bench-modbus-server: a Modbus TCP server on 127.0.0.1, built with
// libmodbus, the far end of the bench's libmodbus client. It prints the port
// it listens on as its first line, then serves its clients from 100 holding
// registers, each request as it comes, until it is terminated. With a count
// as its argument it holds that many registers instead, all 0 (the scale
// section's PLCs, whose values the bench changes).
#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kRegisters = 100;
constexpr int kMostRegisters = 65536;
constexpr int kBacklog = 4;
} // namespace

int main(int argc, char *argv[])
{
    const bool counted = argc > 1;
    const int registers = counted ? std::atoi(argv[1]) : kRegisters;
    if (registers < 1 || registers > kMostRegisters) {
        std::fprintf(stderr, "vigorvh-bench-modbus-server: the register count must be 1 to %d\n", kMostRegisters);
        return 2;
    }
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t *mapping = modbus_mapping_new(0, 0, registers, 0);
    if (!ctx || !mapping) {
        std::fprintf(stderr, "vigorvh-bench-modbus-server: cannot set up: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (int i = 0; i < registers && !counted; ++i)
        mapping->tab_registers[i] = uint16_t(0x1234 + i);
    const int server = modbus_tcp_listen(ctx, kBacklog);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (server < 0 || ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::fprintf(stderr, "vigorvh-bench-modbus-server: cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    // Several clients at once, as libmodbus's own servers do it: the context
    // is pointed at whichever socket has a request.
    fd_set clients;
    FD_ZERO(&clients);
    FD_SET(server, &clients);
    int highest = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = clients;
        if (::select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == server) {
                const int client = ::accept(server, nullptr, nullptr);
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &clients);
                    highest = client > highest ? client : highest;
                } else if (client >= 0) {
                    ::close(client);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int received = modbus_receive(ctx, query);
            if (received > 0) {
                modbus_reply(ctx, query, received, mapping);
            } else if (received < 0) {
                ::close(fd);   // the client has gone
                FD_CLR(fd, &clients);
            }
        }
    }
}
