#pragma once
#include <QString>

#include "protocol/accounts/AccountFile.h"

namespace ravset::accounts {

// What a logged-in user may do. Only the menu items and the device controls depend on it;
// every other function of the program is open to every account.
struct Rights {
    bool users = false;         // Tools > Users
    bool settings = false;      // Tools > Settings
    bool device = false;        // the configuration group, broadcast and current-meter labels
    bool communication = false; // stored and listed only
    bool display = false;       // stored and listed only

    static Rights all() { return {true, true, true, true, true}; }
    static Rights none() { return {}; }
    bool operator==(const Rights &) const = default;
};

// The rights of an account: "Administrator" both menu items, "Setup" Settings only, and any
// other level (a mistyped one too) what "Operator" gets.
Rights RightsOf(const AccountRecord &record);

struct LoginResult {
    enum Outcome { Granted, MissingFile, EmptyFile, Unreadable, WrongCredentials };
    Outcome outcome = WrongCredentials;
    Rights rights;     // when Granted
    QString userName;  // when Granted
    QString error;     // the system's reason when Unreadable
    int digests = 0;   // PBKDF2 digests the check spent
};

// The login check against the file at `path`: the first record whose user name is exactly
// `userName` and whose digest `password` gives decides. A digest is computed for the records
// that carry the typed name, and one on a stand-in salt when none does: a name that exists
// costs the same time as one that does not, so the time of a wrong login tells no names.
LoginResult CheckLogin(const QString &path, const QString &userName, const QString &password);

// The pause before the next try after the `wrongInRow`-th wrong login in a row: 1 s after the
// first, doubling after each further one (2, 4, 8, 16 s), never more than 30 s; none at 0.
inline constexpr int WrongLoginFirstPauseMs = 1000;
inline constexpr int WrongLoginPauseMaxMs = 30000;
int WrongLoginPauseMs(int wrongInRow);

} // namespace ravset::accounts
