// Shared pieces of the ZIP component's tests: the event recorder that stands in for the run
// time's dispatch, an archive builder on minizip's zip API, and a scratch folder per test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime.h"
#include "zip_extract.h"

namespace zip_test {

// Every event the component raises, in order; the tests define runtime::RaiseEvent to fill it.
struct Event {
    int window, control, event;
    int32_t value;
    zip::Outcome outcome;  // as the handler read it at this event
};
std::vector<Event>& Events();
std::vector<int32_t> EventValues();
// The outcome the last event's handler read: after a whole extraction, the final event's.
zip::Outcome LastOutcome();
// Runs for every event before it is recorded; its result is the handler's result.
void SetHandler(std::function<runtime::EventResult(int32_t value)> handler);
void ResetEvents();

struct Entry {
    std::string name;                  // GBK bytes, "/" separators; ends in "/" for a folder
    std::string data;
    int method = 8;                    // 0 stored, 8 deflated
    uint32_t externalAttributes = 0x20;
    uint32_t dosDateTime = 0x52CF6000;  // 2021-06-15 12:00:00
    std::string localExtra;
    bool raw = false;                  // data is written as it stands, with the crc and size below
    uint32_t rawCrc = 0;
    uint32_t rawSize = 0;
};
Entry Folder(const std::string& name);
Entry File(const std::string& name, const std::string& data, int method = 8);

void WriteArchive(const std::string& path, const std::vector<Entry>& entries);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
// The attributes as a test can compare them: Wine shows every regular file with the archive
// attribute, so it is left out, and no attribute at all reads FILE_ATTRIBUTE_NORMAL.
DWORD Attributes(const std::string& path);
// Whether this file system keeps a creation time of its own (Wine on Linux shows the last
// write time instead).
bool KeepsCreationTime(const std::string& folder);
// Names in a folder, without "." and "..", sorted.
std::vector<std::string> List(const std::string& folder);
void RemoveTree(const std::string& path);

// A fresh folder for one test: D:\zip-tests\<suite>.<test>\ (with trailing "\").
std::string Scratch();

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);
FILETIME UtcFileTime(int year, int month, int day, int hour, int minute, int second);
uint64_t Ticks(const FILETIME& t);

}  // namespace zip_test
