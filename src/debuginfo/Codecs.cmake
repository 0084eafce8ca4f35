# UCompressor: LZRW1/KH, RW1 block streams, SLZ, the ZJDBG string container.
