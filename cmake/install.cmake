# Install layout of the driver.
