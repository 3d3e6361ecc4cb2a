// Names of the notifications that the accounts, the userpics and the app's life cycle post, which the
// contact and message models follow, and the user-default keys that they read. Declared once, here, below
// the bridge that posts most of them; the sender and user info of each are given beside it.
#pragma once

#include <QString>

// Accounts (sender: the account object unless said otherwise)
extern const QString kProfileRemovedNotification;
// Posted before a removed account leaves its server, while it can still send (a call's decline); userInfo
// "account" (AccountPtr), as in kProfileRemovedNotification.
extern const QString kProfileWillBeRemovedNotification;
// sender: ProfilesManager or the account
extern const QString kCompositeListChangedNotification;
extern const QString kBuddyListChangedNotification;
// no sender
extern const QString kProfilesCountChangedNotification;
// userInfo "reason" (int)
extern const QString kProfileLoggedOutNotification;
extern const QString kProfileStatusChangedNotification;
extern const QString kProfileLoggedInNotification;
// The account's own values (nickname, new-mail count, own status post) changed.
extern const QString kNotificationUserInfoUpdate;
// no sender; userInfo "profile" (AccountPtr)
extern const QString kProfileProtocolStatusChangedNotification;

// Userpics (no sender). A load of a userpic ended, with or without a picture; userInfo "key": the
// userpic key ("90_<pid>", "cornered_90_<pid>"), posted on the main thread.
extern const QString kNewAvatarNotification;
// Cached pictures of a contact were dropped: every visible picture is to be refreshed.
extern const QString kNotificationSomeAvatarsAreObsoleted;
// userInfo "pid", "size", "imageWithRoundedCorners"
extern const QString kNotificationUserpicPrepared;

// Life cycle of the app, posted by the shell and followed here.
extern const QString kAppDidBecomeActiveNotification;
extern const QString kAppWillResignActiveNotification;
extern const QString kAppWillEnterForegroundNotification;

// User-default keys of the accounts that the models read
extern const QString kPrefPushKey;
