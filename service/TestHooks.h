// Hooks of the test build of the service library (VQ_SERVICE_FAULT_HOOK; never in the
// product): faults and slow-downs chosen by files under the device root, and counters of
// service threads and objects that tests read through VQL_TestCounters.
//
//   "\VQBoard\service-fault"  one word: access, misalign, illegal, intdiv, fltdiv or stack;
//                             the next pass deletes the file and commits that fault
//   "\VQBoard\service-slow"   "construct=<ms> pass=<ms>": real-time pauses before the
//                             service object is built and in every pass
#pragma once

#include <cstdint>

#include "CLog.h"

// Called in every pass of the main loop, after its wait.
void TestHookPass(CLog& log);
// Called by the service thread before it builds its object.
void TestHookConstruct();

// Thread and object counts.
void TestCountThread(int delta);
void TestCountObject(int delta);
