namespace vekt {}
