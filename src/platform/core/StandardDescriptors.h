#pragma once

// Keeps standard input, output and error occupied. A library that closes a
// descriptor it does not own (a video output probing display contexts once
// closed descriptor 0) would otherwise free the slot for the next socket the
// program opens, and a later stray close would cut that connection, the X11
// one among them. Each closed one of 0, 1 and 2 is pointed at /dev/null.
// Safe to call at any time from any thread.
void keepStandardDescriptorsOpen();
