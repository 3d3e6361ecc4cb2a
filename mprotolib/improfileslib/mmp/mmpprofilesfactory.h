// Makes KVIM profiles and keeps what they share: the conference member cards ("mmpconfanketas.dat")
// and the avatar downloader, made with the first profile. Owned by the profiles manager; the card store
// is guarded, so any thread may use it.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"

#include <functional>
#include <mutex>

class MMPProfilesFactory : public IIMProfilesFactory {
public:
    MMPProfilesFactory();
    ~MMPProfilesFactory() override;

    // The KVIM avatar downloader is built by this maker when the first profile is made.
    static void setAvatarDownloaderMaker(std::function<void*()> maker);

    QMString protocolName() const override { return ProtocolType::kMmp; }
    IIMProfile* createProfile() override;
    void* avatarDownloader() override { return avatarDownloader_; }

    // Stores a conference member's card bytes under the key and writes the file.
    bool saveConferenceAnketa(const QMString& key, const QMByteArray& bytes);
    // The stored bytes, empty when none.
    QMByteArray conferenceAnketa(const QMString& key);

private:
    void ensureLoadedLocked();

    std::mutex mutex_;
    bool loaded_ = false;
    QMHash<QMString, QMByteArray> anketas_;
    void* avatarDownloader_ = nullptr;
};
