"""The main job: prints the engine version and a small demonstration."""
import tarvikpa

print(f"tarvikpa {tarvikpa.get_version()}")
