// Starts a profile and saves its list of accounts, and dies by SIGKILL at a chosen step of
// that save: before the first or the second rename of the file, or once it is done. The
// renames are caught where every file rename of the process goes through.
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "programdirs.h"

#include <QtCore/QByteArray>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

// Renames of the accounts file still to let through; -1 lets all through.
int renamesLeft = -1;

bool isAccountsFile(const char *path)
{
    return path && QByteArray(path).contains("/accounts.xml");
}

} // namespace

extern "C" int renameat2(int oldDir, const char *oldPath, int newDir, const char *newPath, unsigned int flags)
{
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    if (renamesLeft >= 0 && (isAccountsFile(oldPath) || isAccountsFile(newPath)) && renamesLeft-- == 0)
        std::raise(SIGKILL);
    return next(oldDir, oldPath, newDir, newPath, flags);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    ProgramInfo::setActiveProfileName(args.at(1));
    KivCon controller;
    if (!controller.init())
        return 3;
    std::printf("saving\n");
    std::fflush(stdout);
    renamesLeft = args.at(2).toInt();
    // A new account is saved at once.
    UserAccount added;
    added.id = args.value(3);
    added.name = added.id;
    added.jid = added.id + QStringLiteral("@x.example");
    added.enabled = false;
    controller.contactList()->createAccount(added);
    // The save went through: the crash comes after it.
    std::raise(SIGKILL);
    return 0;
}
