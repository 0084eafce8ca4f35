# Fuzzers of the codecs.
