#pragma once
// Every test program runs with QLX_HOME set to a fresh temporary folder;
// TestHome() is that folder (ending with '/'). Tests that need a folder of
// their own use QTemporaryDir.
#include <QString>

QString TestHome();
// Sets QLX_HOME to a new empty folder for the rest of the test and returns it.
QString FreshTestHome();
