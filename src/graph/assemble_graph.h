// Builds the session's graph: push source -> encoder -> Sample Grabber -> Null
// Renderer, with the encoder's settings applied through its property pages
// before any pin is connected. The graph runs without a reference clock and
// is left stopped. It is made on the opening's thread, or, when the encoder's
// class asks for another apartment than that thread's, on a thread of the
// library's own in that apartment, which lives until the graph is released.
#pragma once

struct GraphHandles;
struct Session;

// True when the graph is complete; false after the one level-2 line that
// names the step that failed. What was obtained stays in session.graph for
// closing.
bool AssembleGraph(Session& session);

// Releases the graph's objects in closing order (GraphObjects), on the
// thread that made them, then ends that thread. A second release touches
// nothing.
void ReleaseGraph(GraphHandles& graph);

// Stops each filter of the graph on its own, for a graph whose run failed
// half way: it reports itself stopped but leaves the filters it had paused.
void StopEveryFilter(GraphHandles& graph);
