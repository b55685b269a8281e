"""Reference cloud service: the peer of the print service's end-to-end tests."""
