// Builds the session's graph: push source -> encoder -> Sample Grabber -> Null
// Renderer, with the encoder's settings applied through its property pages
// before any pin is connected. The graph runs without a reference clock and
// is left stopped. It is made on the opening's thread, or, when the encoder's
// class asks for another apartment than that thread's, on a thread of the
// library's own in that apartment, which lives until the graph is released.
#pragma once

// 0: the graph is complete; 1: the source module or its factory is missing;
// 2: any other failure. What was obtained stays in graphHandles for closing.
int AssembleGraph();

// Releases the graph's interfaces (nulling each field), on the thread that
// made them, and frees the source module.
void ReleaseGraph();
