// Links nothing but the whole library (the `velk` target) and makes a client session:
// it links only while every library of velk names the ones it uses.
#include <client.h>

#include <QtCore/QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    XMPP::Client client;
    if (!client.rootTask() || client.isActive()) {
        std::fputs("a new client session is not idle\n", stderr);
        return 1;
    }
    return 0;
}
