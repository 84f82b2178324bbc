// The end-of-stream handshake of frame retrieval, armed again by each opening.
#pragma once

// The next drained call after the host ends the stream finishes it again:
// waits for the graph to complete, stops it and queues the last frame.
void ResetEndOfStream();
