// A resource library that stands in for the camera's, with its own camera label.
