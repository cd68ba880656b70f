// Seams of the install engine for its tests: nothing in the shipped setup calls these.
#pragma once

// The signature check of the suite's module updater (IsSignedFile by default; null restores it).
using SignedFileCheck = bool (*)(const wchar_t* path);
void setSignedFileCheckForTesting(SignedFileCheck check);

// The process-wide flags that runSetup and the setup window set, reset between cases.
void setUpdateModeForTesting(bool updateMode);

// Makes the next installer threads fail to start, as when the system has no room for one.
void setThreadStartFailsForTesting(bool fails);
