/* A name service that never answers, for one made-up domain: preloaded into
 * the gateway by a test, it holds getaddrinfo() for names under
 * never-answers.test for ever, as a resolver that drops every query does,
 * and passes every other name on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

static int hangs(const char *node)
{
    static const char domain[] = ".never-answers.test";
    const size_t length = node ? strlen(node) : 0;
    return length >= sizeof domain - 1 && strcmp(node + length - (sizeof domain - 1), domain) == 0;
}

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    typedef int (*Real)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    if (hangs(node)) {
        for (;;)
            sleep(1000);
    }
    Real real = (Real)dlsym(RTLD_NEXT, "getaddrinfo");
    return real ? real(node, service, hints, result) : EAI_FAIL;
}
