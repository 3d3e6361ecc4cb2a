// The one start-up and shut-down of the app's engine, without a window. start() brings up the core (both
// network stacks), the message engine with its store and queue in the Documents folder, and the profiles
// manager over the stored accounts; it keeps the engine's account directory in step with the accounts
// (their agents and whether their contact lists have loaded), so what a real account receives is stored,
// gives the screens their connection banner and badge counts and the member directory its session, and
// finally connects the stored accounts.
// stop() is the orderly end: the queue is written, accounts are saved, the core profiles go. Main thread; one
// engine per process.
#pragma once

#include "Classes/messages/store/messagedatabase.h"

#include <QString>

class KVMessageEngine;
class ProfilesManager;

class AppCore {
public:
    struct Options {
        // The folder of the store and the queue files; empty means the app's Documents folder.
        QString documentsPath;
        // Connect the stored accounts at the end of start().
        bool autoConnect = true;
        // Load no stored account (a first run, or a test that adds its own).
        bool disableLoad = false;
        // The stored accounts are made without waiting for the secret store to read their passwords
        // (the keyring may take a while to answer); finishStart() gives them and then connects them.
        bool deferStoredPasswords = false;
    };

    // Starts everything once; later calls return the first result. The result is the store's: with any
    // other than Ok the engine still runs, and what arrives waits in the queue until the store opens.
    static StoreStatus start(const Options& options);
    static StoreStatus start() { return start(Options{}); }
    // After a start with deferStoredPasswords: the stored accounts take their passwords (waiting for
    // the secret store if need be), what was read ahead is dropped, and the accounts connect (with
    // autoConnect). Call it before anything can sign an account in. Once; does nothing otherwise.
    static void finishStart();
    // Ends everything that start() began; a later start() begins anew from the stored state. Also runs as
    // a step of the process shutdown.
    static void stop();
    static bool isRunning();

    static KVMessageEngine* engine();
    static ProfilesManager* profiles();
};
