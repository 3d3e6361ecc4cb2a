/*
 * Cuts contact pids into their parts and holds the two process-wide pointers through which models
 * reach accounts. Neither pointer is locked.
 */
#include "Classes/contacts/contactaccount.h"

#include <QStringList>

namespace {
ContactAccounts* g_accounts = nullptr;
ContactAccount::AccountView g_view = nullptr;
} // namespace

QString ContactAccount::profileUidFromPid(const QString& pid) {
    const QStringList parts = pid.split(QLatin1Char('|'));
    return parts.size() < 2 ? QString() : parts.first();
}

QString ContactAccount::contactUidFromPid(const QString& pid) {
    // A contact uid may itself hold a bar: everything after the second one belongs to it.
    const QStringList parts = pid.split(QLatin1Char('|'));
    // Two parts, "a|b", give "b"; "login|protocol|x|y" splits into four, and joining from the
    // third gives "x|y".
    if (parts.size() < 2)
        return {};
    if (parts.size() == 2)
        return parts.last();
    return parts.mid(2).join(QLatin1Char('|'));
}

ContactAccounts::~ContactAccounts() {
    // An object destroyed after another was installed must not clear its successor.
    if (g_accounts == this)
        g_accounts = nullptr;
}

ContactAccounts* ContactAccounts::shared() {
    return g_accounts;
}

void ContactAccounts::setShared(ContactAccounts* accounts) {
    g_accounts = accounts;
}

ContactAccount* ContactAccount::of(const AccountPtr& account) {
    // Null as well until setAccountView() has been called.
    return account && g_view ? g_view(account) : nullptr;
}

void ContactAccount::setAccountView(AccountView view) {
    g_view = view;
}
