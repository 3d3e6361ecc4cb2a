// One KVIM directory search result, reference counted: each receiver of
// MMPProfileNotifies::handleSearchResults drops one reference with deref(). Thread-safe counting.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"

#include <atomic>

namespace MPL {
class MMPContactInfo;
}
class MMPProfile;

class MMPAnketaInfo {
public:
    explicit MMPAnketaInfo(MMPProfile* profile);
    MMPAnketaInfo(const MMPAnketaInfo&) = delete;
    MMPAnketaInfo& operator=(const MMPAnketaInfo&) = delete;

    void ref() { refs_.fetch_add(1); }
    // Drops one reference; the last one deletes the record.
    void deref();
    int refCount() const { return refs_.load(); }

    // Copies a card into the record.
    void assign(const MPL::MMPContactInfo& info);
    // The result's contact: the profile's contact with the address, else a new temporary contact with
    // the nickname and address.
    IMContactHandle contact();

    QMString nickname;
    QMString firstName;
    QMString lastName;
    QMString userName;
    QMString domain;
    int sex = 0; // 0 unknown
    QMString birthday;
    QMString location;
    int zodiac = 0;
    int birthMonth = 0;
    int birthDay = 0;
    int cityId = 0;
    int countryId = 0;
    QMString geolocation;
    QMString phone;
    QMString statusText;
    QMString statusUri;

    // user name "@" domain
    QMString address() const;

private:
    ~MMPAnketaInfo() = default;
    MMPProfile* profile_;
    std::atomic<int> refs_{1};
    IMContactHandle contact_;
};
