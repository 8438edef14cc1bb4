// Hooks of the test build of the service library (VQ_SERVICE_FAULT_HOOK; never in the
// product): faults and slow-downs chosen by files under the device root, and counters of
// service threads and objects that tests read through VQL_TestCounters.
//
//   "\VQBoard\service-fault"  one word: access, misalign, illegal, intdiv, fltdiv or stack;
//                             the next pass deletes the file and commits that fault
//   "\VQBoard\service-slow"   "construct=<ms> pass=<ms>": real-time pauses before the
//                             service object is built and in every pass
//
// The counters also answer the control code kTestCountersCode (four 32-bit values into the
// output buffer), so that a test can read them in the service host's process.
#pragma once

#include <cstdint>

#include <windows.h>

#include "CLog.h"

// Called in every pass of the main loop, after its wait.
void TestHookPass(CLog& log);
// Called by the service thread before it builds its object.
void TestHookConstruct();

// Thread and object counts.
void TestCountThread(int delta);
void TestCountObject(int delta);

// The test build's control code for the counters, outside the platform's service codes.
constexpr DWORD kTestCountersCode = 0x00990100;
// Writes the four counters (16 bytes) into out; false (last error 1784) when out is missing
// or shorter.
bool TestCountersControl(void* out, DWORD outLength, DWORD* returned);
