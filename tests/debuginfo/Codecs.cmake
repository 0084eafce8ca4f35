# Tests of the codecs.
