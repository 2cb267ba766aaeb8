#pragma once

// The threads that load and search on every core (oneTBB's) end once no thread that gave them
// work is left. The window gives each long work a thread of its own, so it would make them all
// anew for every open and every filter: about 2 ms on 15 cores, and their first touch of memory.
// From this call on they stay for the process's life. A process that forks after it must exec
// (or only exit) in the child: the child would not have these threads.
void KeepWorkerThreads();
