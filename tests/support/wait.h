#pragma once
// The one way the tests wait: on a condition, never for a fixed time. A
// loaded machine (a sanitizer build, a parallel run) only makes the wait
// longer; the deadline is there so that a fault fails the test instead of
// hanging it.
#include <functional>

// Checks pred until it holds or deadlineMs have passed; true when it held.
// Between checks it runs the idle step: a sleep of everyMs, or, in a test
// with an event loop, that loop (SetWaitIdle). A costly check (one that
// runs a program) asks for a longer everyMs.
bool WaitFor(const std::function<bool()>& pred, int deadlineMs = 10000, int everyMs = 5);

// What runs between two checks, given the longest it may take in ms; empty
// restores the short sleep.
void SetWaitIdle(std::function<void(int maxMs)> idle);
