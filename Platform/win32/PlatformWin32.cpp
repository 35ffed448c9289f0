// Host services of the platform layer.
